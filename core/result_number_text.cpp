#include "result_number_text.h"
