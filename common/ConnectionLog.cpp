#include "common/ConnectionLog.h"
