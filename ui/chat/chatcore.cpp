#include "chatcore.h"
