// The process entry point.
#include "host/run.h"

int main() { return zp::run(); }
