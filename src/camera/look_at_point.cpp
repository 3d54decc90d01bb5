#include "camera/look_at_point.h"
