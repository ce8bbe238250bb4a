#include "startup.h"

int main(int argc, char** argv)
{
    return zorvane::run_main(argc, argv);
}
