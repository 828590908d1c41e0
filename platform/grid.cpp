// Grid loading: a picture file cut into equal panels, all or nothing (stub).
#include "internal.h"

int LoadGraphGrid(const char*, int, int, int, int, int, GraphHandle*, int) { return -1; }
