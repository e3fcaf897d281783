/* Anchor of the shared library; every export lives in the static core. */
