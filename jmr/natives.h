// The C++ functions of the natives that are built, declared for the class
// table (jmr/class_table.cpp), which registers each under its table line.
// A native is built by naming its function in place of JMR_NOT_BUILT in
// jmr/class_table.inc and declaring it here (or in a header included
// here); the compiler then holds the function to the line's JNI signature
// and binding (jmr/native_entry.h).
#pragma once

#include <jni.h>

#include "jmr/admin_natives.h"
#include "jmr/column_natives.h"
#include "jmr/data_natives.h"
#include "jmr/element_natives.h"
#include "jmr/instance_natives.h"
#include "jmr/lob_channel_natives.h"
#include "jmr/parameter_row_natives.h"
#include "jmr/row_table_natives.h"
#include "jmr/session_natives.h"
