/* An empty shared library: the floor of a dlopen/dlclose pair. */
