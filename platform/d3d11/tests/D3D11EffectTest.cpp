// Effects11 on the stand-in (filled below).
#include "D3D11TestSupport.h"
