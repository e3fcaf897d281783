// A few threads that share out a job of numbered tasks with its caller:
// the preview's path drawing, where a dense program touches millions of
// pixels on a camera change and one thread takes longer than a paint may.
// The caller takes tasks as the workers do and returns only once every
// task has returned, so a job's data can live on the caller's stack. The
// workers start with the first job and stay for the life of the process,
// waiting for the next one; they are never joined (a process that ends
// takes them with it). One caller at a time: the GUI thread.
#pragma once

// Threads a job runs on, the caller's included; 1 when the machine has one
// processor or no worker could be started.
int ParallelTaskThreads();

// Calls task(context, index, caller) once for every index in [0, count),
// on the workers and the calling thread (caller is true there), and
// returns when all have returned. Indexes are taken in rising order.
void RunParallelTasks(int count, void (*task)(void* context, int index, bool caller), void* context);
