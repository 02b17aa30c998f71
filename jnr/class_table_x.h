// Expands the class table (jnr/class_table.inc) with the JNR_* macros the
// includer has defined; the others expand to nothing. Every macro is
// undefined afterwards. Deliberately without an include guard.
#ifndef JNR_CLASS
#define JNR_CLASS(Id, name)
#endif
#ifndef JNR_METHOD
#define JNR_METHOD(Class, Id, name, signature)
#endif
#ifndef JNR_FIELD
#define JNR_FIELD(Class, name, signature)
#endif
#ifndef JNR_NATIVE
#define JNR_NATIVE(Class, name, signature, entry)
#endif

#include "jnr/class_table.inc"

#undef JNR_CLASS
#undef JNR_METHOD
#undef JNR_FIELD
#undef JNR_NATIVE
