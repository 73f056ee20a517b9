#include "serviceprocess.h"
