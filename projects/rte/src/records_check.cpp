/* Compiles the host-record layout checks into every runtime archive. */
#include "vkr/records.h"
