#include "chatformat.h"
