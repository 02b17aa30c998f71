// Expands the class table (jmr/class_table.inc) with the JMR_* macros the
// includer has defined; the others expand to nothing. Every macro is
// undefined afterwards, so the table can be expanded again with others.
// Deliberately without an include guard.
#ifndef JMR_CLASS
#define JMR_CLASS(Id, name)
#endif
#ifndef JMR_METHOD
#define JMR_METHOD(Class, Id, name, signature)
#endif
#ifndef JMR_STATIC
#define JMR_STATIC(Class, name, signature, value)
#endif
#ifndef JMR_FIELD
#define JMR_FIELD(Class, name, signature)
#endif
#ifndef JMR_NATIVE
#define JMR_NATIVE(Class, name, signature, binding, entry)
#endif

#include "jmr/class_table.inc"

#undef JMR_CLASS
#undef JMR_METHOD
#undef JMR_STATIC
#undef JMR_FIELD
#undef JMR_NATIVE
