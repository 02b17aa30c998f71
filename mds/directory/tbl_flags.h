// Table flags: the option word of a table definition.
//
// Set by table creation, the row layout and the key and index requests;
// stored in the definition record and copied into every row table, whose
// readers (row tables, the stored row, key images) decide by them. The
// caller's own option bits live in the same word and pass unchanged. The
// directory's definition block holds the word, so the flags live here.
#pragma once

#include <cstdint>

constexpr uint32_t MDS_TBLFLG_UNIQUE_INDEX = 0x400;     // a unique index exists
constexpr uint32_t MDS_TBLFLG_IDENTITY = 0x800;         // a column has option 0x8
constexpr uint32_t MDS_TBLFLG_VARYING = 0x1000;         // a varying-length column exists
constexpr uint32_t MDS_TBLFLG_PADDED = 0x2000;          // the row image has alignment padding
constexpr uint32_t MDS_TBLFLG_LOB = 0x4000;             // a LOB column exists
constexpr uint32_t MDS_TBLFLG_KEY_IDENTITY = 0x8000;    // the primary key holds an identity column
constexpr uint32_t MDS_TBLFLG_PRIMARY_KEY = 0x10000;    // the table has a primary key
constexpr uint32_t MDS_TBLFLG_KEY_OPTION2 = 0x20000;    // the key has option 0x2
constexpr uint32_t MDS_TBLFLG_INDEXES = 0x40000;        // the table has indexes
constexpr uint32_t MDS_TBLFLG_CAT16 = 0x80000;          // a category-16 column exists
constexpr uint32_t MDS_TBLFLG_NULL_VECTOR = 0x400000;   // the row has a null vector
constexpr uint32_t MDS_TBLFLG_NULLABLE_BITS = 0x800000; // only nullable columns have null bits
constexpr uint32_t MDS_TBLFLG_SECURED = 0x2000000;      // the stored row carries 8 more prefix bytes
constexpr uint32_t MDS_TBLFLG_ALWAYS = 0x4000000;
constexpr uint32_t MDS_TBLFLG_TABLE_SETS = 0x8000000;   // a table set was added
constexpr uint32_t MDS_TBLFLG_KEY_ADDED = 0x20000000;   // a key or index was added to the existing table
