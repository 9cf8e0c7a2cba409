// Resource numbers of the demonstration program.
#define IDD_OPTIONS 100
#define IDD_WIDE 101
#define IDD_WAIT 102
#define IDD_MISSING 999  // no template has it: the program shows what a failed dialog says

#define IDC_NAME 1001
#define IDC_VERIFY 1002
#define IDC_FAST 1003
#define IDC_SAFE 1004
#define IDC_NOTE 1005
#define IDC_STATIC -1
