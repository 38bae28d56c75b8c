#include "engine/kar/kar.h"
