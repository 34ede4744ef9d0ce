#include "common/program_end.h"
