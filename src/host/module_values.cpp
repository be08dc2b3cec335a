/*
 * Gives the state shared between commands its storage and starting values.
 */
#include "host/module_values.h"

namespace brisk::tools {

unsigned char CancelFlag = 0;
Point3 SharedBasePoint = {0.0, 0.0, 0.0};
char BlockNotFoundMessage[256] = "";

} // namespace brisk::tools
