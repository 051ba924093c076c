#include "common/ValueFormat.h"
