#include "common/branch_trampoline.h"
