// Resource numbers of the setup driver: its dialog templates and their controls. The
// resource script and the sources both include this file, so no number is written twice.
// A guard rather than #pragma once: the resource compiler reads this file too.
#ifndef SETUPDRV_RESOURCE_H
#define SETUPDRV_RESOURCE_H

// Templates
#define IDD_EXIT_SETUP 112
#define IDD_SCSI_INFO 113
#define IDD_INSTALL_COMPLETE 114
#define IDD_UPGRADE_COMPLETE 115
#define IDD_SERVER_RUNNING 116
#define IDD_VERSION_REFUSED 117
#define IDD_DIRECTORY 118
#define IDD_RESOURCES_INFO 119
#define IDD_DATABASE_INFO 120
#define IDD_REGISTRATION 121
#define IDD_REGISTRATION_UNREADABLE 123
#define IDD_REGISTRATION_EDIT 126
#define IDD_REGISTRATION_UNSAVED 128
#define IDD_UPGRADE_CONFIRM 130
#define IDD_VERIFY 131
#define IDD_UPGRADING_CONFIG 132
#define IDD_INSTALLING_CONFIG 133
#define IDD_WELCOME 134
#define IDD_MAINTENANCE 135
// The removal program's
#define IDD_REMOVE_CONFIRM 140
#define IDD_NOTHING_INSTALLED 141
#define IDD_REMOVING 142

// Controls
#define IDC_CUSTOMER_NAME 1000
#define IDC_ORGANIZATION 1001
#define IDC_DATABASE_INFO 1012
#define IDC_RESOURCES_INFO 1013
#define IDC_DATABASE_CHECK 1014
#define IDC_RESOURCES_CHECK 1015
#define IDC_SCSI_CHECK 1018
#define IDC_SCSI_INFO 1019
#define IDC_DIRECTORY 1021
#define IDC_UPGRADE_FILES 1032
#define IDC_EDIT_REGISTRATION 1033
#define IDC_VERIFY_CUSTOMER 1036
#define IDC_VERIFY_ORGANIZATION 1037
#define IDC_VERIFY_DIRECTORY 1038
#define IDC_POPUP_NOTE 1039
#define IDC_REMOVE_DIRECTORY 1040

#ifndef IDC_STATIC
#define IDC_STATIC -1
#endif

#endif
