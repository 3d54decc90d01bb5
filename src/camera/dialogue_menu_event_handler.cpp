#include "camera/dialogue_menu_event_handler.h"
