#include "settings/console_command.h"
