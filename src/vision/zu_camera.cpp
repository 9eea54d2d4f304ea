#include "vision/zu_camera.h"

cam_dll_table_t cam_dll_table;
