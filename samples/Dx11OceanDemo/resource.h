// Resource ids of the Direct3D 11 sample programs (their .rc script and their code).
#define IDS_APP_TITLE 103
#define IDD_ABOUTBOX 103
#define IDM_ABOUT 104
#define IDM_EXIT 105
#define IDI_DX11OCEANDEMO 107
#define IDI_SMALL 108
#define IDC_DX11OCEANDEMO 109
#define IDR_MAINFRAME 128
#ifndef IDC_STATIC
#define IDC_STATIC -1
#endif
