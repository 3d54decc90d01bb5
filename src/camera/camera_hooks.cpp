#include "camera/camera_hooks.h"
