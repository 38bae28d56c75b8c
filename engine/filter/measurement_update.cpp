#include "engine/filter/kalman_filter.h"
