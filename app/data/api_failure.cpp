#include "app/data/api_failure.h"
