// D3DX11 texture loading (filled in below).
#include <d3dx11.h>
