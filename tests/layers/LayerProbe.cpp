// Compiled only by the layer checks: a source file of one layer that includes
// PROBE_HEADER with exactly that layer's include folders.
#include PROBE_HEADER
