#include "hooks/hook_install.h"
