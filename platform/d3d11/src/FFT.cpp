// D3DCSX FFT (filled in below).
#include <d3dcsx.h>
