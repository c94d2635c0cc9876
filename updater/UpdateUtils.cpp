#include "updater/UpdateUtils.h"
