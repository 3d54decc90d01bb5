#include "camera/angle_wrap.h"
