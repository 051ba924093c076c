#include "common/ActiveConsole.h"
