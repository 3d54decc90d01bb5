#include "camera/camera_turn_step.h"
