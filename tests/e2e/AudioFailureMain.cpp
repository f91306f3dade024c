// The viewer on a machine whose audio engine cannot start.
#include "Application.h"

int main()
{
    return runViewer([](ma_engine*) { return false; });
}
