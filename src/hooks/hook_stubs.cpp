#include "hooks/hook_stubs.h"
