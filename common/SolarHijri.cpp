#include "common/SolarHijri.h"
