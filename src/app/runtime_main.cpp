// The runtime executable: loads one project and runs it for the operator.
#include "hmi/runtime_start.h"

int main(int argc, char** argv)
{
    return hmi::runtime_main(argc, argv);
}
