#include "cell_value.h"
