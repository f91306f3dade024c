#include "Application.h"

int main() { return runViewer(); }
