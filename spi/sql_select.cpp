#include "spi/sql_select.h"

#include <cstring>
#include <string_view>

#include "spi/ascii_case.h"
#include "spi/feedback.h"
#include "spi/heap.h"
#include "spi/return_codes.h"

namespace spi {
namespace {

// --- Token tests -----------------------------------------------------------

bool IsPunct(const SPS_TOKEN* t, uint8_t code) {
  return t->cls == SPS_TOK_PUNCT && t->code == code;
}
bool IsKeyword(const SPS_TOKEN* t, uint8_t code) {
  return t->cls == SPS_TOK_KEYWORD && t->code == code;
}
bool IsIdent(const SPS_TOKEN* t) { return t->cls == SPS_TOK_IDENT; }
bool IsJoinWord(const SPS_TOKEN* t) {
  return t->cls == SPS_TOK_KEYWORD && t->sub == SPS_KWCAT_JOIN;
}
bool IsQuoted(const SPS_TOKEN* t) { return IsIdent(t) && t->sub == SPS_SUB_QUOTED_IDENT; }
// A word behind "." is a name, whatever the keyword table makes of it.
bool IsNameAfterDot(const SPS_TOKEN* t) {
  return IsIdent(t) || t->cls == SPS_TOK_KEYWORD || t->cls == SPS_TOK_FUNC ||
         t->cls == SPS_TOK_CASE || t->cls == SPS_TOK_BOOLOP;
}
// "(" opening a subquery: its names belong to its own FROM clause.
bool IsSubquery(const SPS_TOKEN* t) {
  return IsPunct(t, SPS_PUN_LPAREN) && IsKeyword(t + 1, SPS_KW_SELECT);
}

// The token's bytes in the statement, quotes of a quoted identifier included.
const char* RawBegin(const SPS_TOKEN* t) { return IsQuoted(t) ? t->text - 1 : t->text; }
const char* RawEnd(const SPS_TOKEN* t) { return t->text + t->length + (IsQuoted(t) ? 1 : 0); }

std::string_view Text(const SPS_TOKEN* t) {
  return {t->text, static_cast<std::size_t>(t->length)};
}

// Names compare as SQL compares them: a quoted identifier exactly, plain
// ones ignoring ASCII case.
bool SameName(const SPS_TOKEN* a, const SPS_TOKEN* b) {
  if (IsQuoted(a) || IsQuoted(b)) return Text(a) == Text(b);
  return EqualsAsciiFolded(Text(a), Text(b));
}

void EmptyList(SPS_LIST& list) {
  list.pFirst = nullptr;
  list.ppTail = &list.pFirst;
}
void Append(SPS_LIST& list, SPS_NODE* node) {
  *list.ppTail = node;
  list.ppTail = &node->pNext;
}
void InitNode(SPS_NODE& node, uint16_t type) {
  for (SPS_LIST& l : node.lists) EmptyList(l);
  node.size = sizeof(SPS_NODE);
  node.type = type;
  node.mark = 1;
}

int32_t Refuse(MDS_FEEDBACK* fb, std::string_view detail) {
  SetDetail(fb, detail);
  return MDS_RET_SPISPSSSYN;
}

// --- Text area -------------------------------------------------------------

// Appends to the definition's text area at the select block's cursor. The
// area holds the statement length + 257 bytes and every writer emits at
// most the bytes of its clause plus a blank or two, so the bound below is
// never reached; it only keeps a fault from writing past the area.
class TextWriter {
 public:
  explicit TextWriter(SPS_SELECT* sel)
      : sel_(sel),
        end_(sel->pParse->pSdef->pText + sel->pParse->pSdef->textLen - 1) {}

  void Put(std::string_view s) {
    const std::size_t room = static_cast<std::size_t>(end_ - sel_->pCursor);
    const std::size_t n = s.size() < room ? s.size() : room;
    std::memcpy(sel_->pCursor, s.data(), n);
    sel_->pCursor += n;
  }

  // The tokens from `first` to `last` as the statement spells them, with one
  // blank where the statement has white space or a comment between two.
  void PutTokens(const SPS_TOKEN* first, const SPS_TOKEN* last) {
    for (const SPS_TOKEN* t = first; t <= last; ++t) {
      if (t != first && RawBegin(t) > RawEnd(t - 1)) Put(" ");
      Put({RawBegin(t), static_cast<std::size_t>(RawEnd(t) - RawBegin(t))});
    }
  }

 private:
  SPS_SELECT* sel_;
  const char* end_;
};

// --- Column resolution -----------------------------------------------------

// A qualified reference (qualifier "." column, or schema "." table "."
// column) must name exactly one table reference of the FROM clause: its
// correlation name, or its table name when it has none. The parser has no
// column lists of the tables, so a one-part reference is taken as it is.
int32_t ResolveColumn(SPS_SELECT* sel, const SPS_TOKEN* const* parts, int n, MDS_FEEDBACK* fb) {
  if (n < 2) return 0;
  int matches = 0;
  for (const SPS_NODE* r = sel->nodes[SPS_SN_FROM].lists[0].pFirst; r; r = r->pNext) {
    const SPS_TABLE_REF& ref = r->u.ref;
    if (n == 3) {
      if (ref.schema && SameName(ref.schema, parts[0]) && SameName(ref.table, parts[1]))
        ++matches;
    } else if (ref.correlation ? SameName(ref.correlation, parts[0])
                               : ref.table && SameName(ref.table, parts[0])) {
      ++matches;
    }
  }
  if (matches == 1) return 0;
  return Refuse(fb, "Ambigous Column");
}

// Reads the column reference that starts at identifier `t` (one, two or
// three parts joined by ".") and resolves it. Moves `t` to its last token.
int32_t TakeColumnReference(SPS_SELECT* sel, const SPS_TOKEN*& t, const SPS_TOKEN* last,
                            MDS_FEEDBACK* fb) {
  const SPS_TOKEN* parts[3] = {t, nullptr, nullptr};
  int n = 1;
  while (n < 3 && t + 2 <= last && IsPunct(t + 1, SPS_PUN_DOT) && IsNameAfterDot(t + 2)) {
    t += 2;
    parts[n++] = t;
  }
  return ResolveColumn(sel, parts, n, fb);
}

// --- FROM clause -----------------------------------------------------------

// Walks a FROM clause: table references separated by commas, each followed
// by any number of joins. Records a table-reference node per reference and
// a join node per join in the select block's FROM node.
class FromWalker {
 public:
  FromWalker(SPS_SELECT* sel, MDS_FEEDBACK* fb, uint32_t flags)
      : sel_(sel), fb_(fb), flags_(flags), from_(sel->nodes[SPS_SN_FROM]) {}

  // The references between `t` and `end` (exclusive).
  int32_t List(SPS_TOKEN* t, SPS_TOKEN* end) {
    for (;;) {
      if (t == end || !(IsIdent(t) || IsPunct(t, SPS_PUN_LPAREN)))
        return Refuse(fb_, "FROM clause not valid");
      if (int32_t rc = Item(t, end)) return rc;
      if (t == end) return 0;
      if (!IsPunct(t, SPS_PUN_COMMA)) return Refuse(fb_, "FROM clause not valid");
      ++t;
    }
  }

 private:
  // One reference and the joins behind it.
  int32_t Item(SPS_TOKEN*& t, SPS_TOKEN* end) {
    SPS_NODE* left = nullptr;
    if (int32_t rc = Primary(t, end, &left)) return rc;
    while (t != end && IsJoinWord(t)) {
      uint32_t kind = 0;
      if (int32_t rc = JoinWords(t, end, &kind)) return rc;
      if (t == end) return Refuse(fb_, "Bad syntax for JOIN spec");
      SPS_NODE* right = nullptr;
      if (int32_t rc = Primary(t, end, &right)) return rc;
      SPS_TOKEN* condition = nullptr;
      if (int32_t rc = JoinCondition(t, end, kind, &condition)) return rc;
      SPS_NODE* node = nullptr;
      if (int32_t rc = NodeAlloc(sel_->pParse, SPS_NODE_JOIN, &node, fb_, flags_)) return rc;
      node->u.join = SPS_JOIN{kind, left, right, condition};
      Append(from_.lists[1], node);
      left = right;
    }
    return 0;
  }

  // A table reference, a derived table or a parenthesised join.
  int32_t Primary(SPS_TOKEN*& t, SPS_TOKEN* end, SPS_NODE** ref) {
    *ref = nullptr;
    if (IsPunct(t, SPS_PUN_LPAREN)) {
      SPS_TOKEN* close = t->partner;
      if (close == nullptr || close >= end) return Refuse(fb_, "FROM clause not valid");
      if (!IsSubquery(t)) {
        if (int32_t rc = List(t + 1, close)) return rc;
        t = close + 1;
        return 0;
      }
      t = close + 1;
      return Reference(t, end, nullptr, nullptr, ref);
    }
    if (t->cls == SPS_TOK_KEYWORD) return Refuse(fb_, "FROM clause not valid");
    if (!IsIdent(t) || t + 2 >= end || !IsPunct(t + 1, SPS_PUN_DOT) || !IsIdent(t + 2))
      return Refuse(fb_, "Bad syntax for Table name");
    SPS_TOKEN* schema = t;
    SPS_TOKEN* table = t + 2;
    t += 3;
    if (t != end && IsPunct(t, SPS_PUN_DOT)) return Refuse(fb_, "Bad syntax for Table name");
    return Reference(t, end, schema, table, ref);
  }

  // The optional correlation name behind a reference; records the node.
  int32_t Reference(SPS_TOKEN*& t, SPS_TOKEN* end, SPS_TOKEN* schema, SPS_TOKEN* table,
                    SPS_NODE** ref) {
    SPS_TOKEN* correlation = nullptr;
    if (t != end && IsKeyword(t, SPS_KW_AS)) {
      ++t;
      if (t == end || !IsIdent(t)) return Refuse(fb_, "Value after AS not Identifier");
      correlation = t++;
    } else if (t != end && IsIdent(t)) {
      correlation = t++;
    }
    if (correlation != nullptr) {
      for (const SPS_NODE* r = from_.lists[0].pFirst; r; r = r->pNext)
        if (r->u.ref.correlation && SameName(r->u.ref.correlation, correlation))
          return Refuse(fb_, "Duplicate Correlation Name");
    }
    SPS_NODE* node = nullptr;
    if (int32_t rc = NodeAlloc(sel_->pParse, SPS_NODE_TABLE_REF, &node, fb_, flags_)) return rc;
    node->u.ref = SPS_TABLE_REF{schema, table, correlation};
    Append(from_.lists[0], node);
    *ref = node;
    return 0;
  }

  // [natural] [inner | cross | left|right|full [outer]] join
  int32_t JoinWords(SPS_TOKEN*& t, SPS_TOKEN* end, uint32_t* kind) {
    if (t != end && IsKeyword(t, SPS_KW_NATURAL)) {
      *kind |= SPS_JOIN_NATURAL;
      ++t;
    }
    if (t != end && IsKeyword(t, SPS_KW_INNER)) {
      *kind |= SPS_JOIN_INNER;
      ++t;
    } else if (t != end && IsKeyword(t, SPS_KW_CROSS) && !(*kind & SPS_JOIN_NATURAL)) {
      *kind |= SPS_JOIN_CROSS;
      ++t;
    } else if (t != end && (IsKeyword(t, SPS_KW_LEFT) || IsKeyword(t, SPS_KW_RIGHT) ||
                            IsKeyword(t, SPS_KW_FULL))) {
      *kind |= SPS_JOIN_OUTER | (t->code == SPS_KW_LEFT    ? SPS_JOIN_LEFT
                                 : t->code == SPS_KW_RIGHT ? SPS_JOIN_RIGHT
                                                           : SPS_JOIN_FULL);
      ++t;
      if (t != end && IsKeyword(t, SPS_KW_OUTER)) ++t;
    } else {
      *kind |= SPS_JOIN_INNER;
    }
    if (t == end || !IsKeyword(t, SPS_KW_JOIN)) return Refuse(fb_, "Bad syntax for JOIN spec");
    ++t;
    return 0;
  }

  // "on" condition or "using" (columns); none for cross and natural joins.
  int32_t JoinCondition(SPS_TOKEN*& t, SPS_TOKEN* end, uint32_t kind, SPS_TOKEN** condition) {
    const bool hasCondition = t != end && (IsKeyword(t, SPS_KW_ON) || IsKeyword(t, SPS_KW_USING));
    if (kind & (SPS_JOIN_CROSS | SPS_JOIN_NATURAL)) {
      return hasCondition ? Refuse(fb_, "Bad syntax for JOIN spec") : 0;
    }
    if (!hasCondition) return Refuse(fb_, "Bad syntax for JOIN spec");
    *condition = t++;
    if ((*condition)->code == SPS_KW_ON) {
      // The condition runs to the next join, comma or the clause's end.
      const SPS_TOKEN* start = t;
      while (t != end && !IsJoinWord(t) && !IsPunct(t, SPS_PUN_COMMA)) {
        if (IsPunct(t, SPS_PUN_LPAREN)) t = t->partner;
        ++t;
      }
      return t == start ? Refuse(fb_, "Bad syntax for JOIN spec") : 0;
    }
    if (t == end || !IsPunct(t, SPS_PUN_LPAREN) || t->partner >= end)
      return Refuse(fb_, "Bad syntax for JOIN spec");
    const SPS_TOKEN* close = t->partner;
    for (const SPS_TOKEN* c = t + 1;; c += 2) {
      if (c == close || !IsIdent(c)) return Refuse(fb_, "Bad syntax for JOIN spec");
      if (c + 1 == close) break;
      if (!IsPunct(c + 1, SPS_PUN_COMMA)) return Refuse(fb_, "Bad syntax for JOIN spec");
    }
    t = const_cast<SPS_TOKEN*>(close) + 1;
    return 0;
  }

  SPS_SELECT* sel_;
  MDS_FEEDBACK* fb_;
  uint32_t flags_;
  SPS_NODE& from_;
};

// --- Clause writers --------------------------------------------------------

// True when a column or sort key of first..last is a "*" alone. The lexer
// takes a "*" behind a comma for a multiplication, so the wildcard test of
// the token class misses it there.
bool HasBareStar(const SPS_TOKEN* first, const SPS_TOKEN* last) {
  bool itemStart = true;
  for (const SPS_TOKEN* t = first; t <= last; ++t) {
    if (itemStart && t->cls == SPS_TOK_OPER && t->code == SPS_OP_MUL) return true;
    itemStart = IsPunct(t, SPS_PUN_COMMA);
    if (IsPunct(t, SPS_PUN_LPAREN)) t = t->partner;
  }
  return false;
}

int32_t SelectWhere(SPS_SELECT* sel, MDS_FEEDBACK* fb) {
  const SPS_TOKEN* last = sel->pWhereLast;
  if (last == sel->pWhere) return Refuse(fb, "Where Column Syntax");
  for (const SPS_TOKEN* t = sel->pWhere + 1; t <= last; ++t) {
    if (t->cls == SPS_TOK_STAR) return Refuse(fb, "Where Column Syntax");
    if (IsSubquery(t)) {
      t = t->partner;
    } else if (IsIdent(t)) {
      if (int32_t rc = TakeColumnReference(sel, t, last, fb)) return rc;
    }
  }
  TextWriter w(sel);
  w.Put(" ");
  w.PutTokens(sel->pWhere, last);
  w.Put(" ");
  return 0;
}

int32_t SelectColumns(SPS_SELECT* sel, MDS_FEEDBACK* fb) {
  const SPS_TOKEN* first = sel->pColFirst;
  const SPS_TOKEN* last = sel->pColLast;
  if (IsPunct(first, SPS_PUN_COMMA)) return Refuse(fb, "Column Not Found Cannot Proceed");
  if (HasBareStar(first, last)) return Refuse(fb, "use of * invalid");
  for (const SPS_TOKEN* t = first; t <= last; ++t) {
    if (t->cls == SPS_TOK_STAR) return Refuse(fb, "use of * invalid");
    if (IsSubquery(t)) {
      t = t->partner;
    } else if ((IsIdent(t) || t->cls == SPS_TOK_FUNC) && t < last &&
               IsPunct(t + 1, SPS_PUN_LPAREN) && (t + 1)->partner > last) {
      return Refuse(fb, "Invalid Function signature");
    }
  }
  // Columns joined by bare commas; inside a column the statement's spelling
  // with single blanks, so qualified names and expressions stay whole.
  TextWriter w(sel);
  const SPS_TOKEN* prev = nullptr;
  for (const SPS_TOKEN* t = first; t <= last; ++t) {
    if (IsPunct(t, SPS_PUN_COMMA)) {
      w.Put(",");
      prev = nullptr;
      continue;
    }
    if (prev != nullptr && RawBegin(t) > RawEnd(prev)) w.Put(" ");
    w.Put({RawBegin(t), static_cast<std::size_t>(RawEnd(t) - RawBegin(t))});
    prev = t;
  }
  return 0;
}

int32_t SelectOrderBy(SPS_SELECT* sel, MDS_FEEDBACK* fb) {
  const SPS_TOKEN* last = sel->pOrderLast;
  const SPS_TOKEN* by = sel->pOrder + 1;
  if (by > last || !IsKeyword(by, SPS_KW_BY) || by == last || IsPunct(by + 1, SPS_PUN_COMMA))
    return Refuse(fb, "Order By Syntax");
  if (HasBareStar(by + 1, last)) return Refuse(fb, "Order By Syntax");
  for (const SPS_TOKEN* t = by + 1; t <= last; ++t) {
    if (t->cls == SPS_TOK_STAR) return Refuse(fb, "Order By Syntax");
    if (IsSubquery(t)) {
      t = t->partner;
    } else if (IsIdent(t) && t < last && IsPunct(t + 1, SPS_PUN_DOT)) {
      if (int32_t rc = TakeColumnReference(sel, t, last, fb)) return rc;
    }
  }
  TextWriter w(sel);
  w.Put(" ");
  w.PutTokens(sel->pOrder, last);
  return 0;
}

// --- Clause finder ---------------------------------------------------------

// The token that ends the statement of `verb`: the ")" closing the
// parentheses around it, or the end token.
SPS_TOKEN* StatementEnd(SPS_TOKEN* verb) {
  SPS_TOKEN* t = verb + 1;
  for (; t->cls != SPS_TOK_END && !IsPunct(t, SPS_PUN_RPAREN); ++t) {
    if (IsPunct(t, SPS_PUN_LPAREN)) t = t->partner;
  }
  return t;
}

// Sets the clause markers for the tokens from `t` to `end` (exclusive). A
// clause runs from its keyword to the token before the next clause keyword
// or `end`; only keywords outside parentheses count, and a clause keyword
// met again stays inside the clause that is open. The column list is the
// tokens before the first clause keyword; a keyword may begin it ("null").
void FindClauses(SPS_SELECT* sel, SPS_TOKEN* t, const SPS_TOKEN* end) {
  SPS_TOKEN** openLast = nullptr;
  bool clauseMet = false;
  for (;; ++t) {
    if (t == end) {
      if (openLast) *openLast = t - 1;
      return;
    }
    SPS_TOKEN** marker = nullptr;
    SPS_TOKEN** markerLast = nullptr;
    if (t->cls == SPS_TOK_KEYWORD) {
      switch (t->code) {
        case SPS_KW_FROM: marker = &sel->pFrom; markerLast = &sel->pFromLast; break;
        case SPS_KW_WHERE: marker = &sel->pWhere; markerLast = &sel->pWhereLast; break;
        case SPS_KW_ORDER: marker = &sel->pOrder; markerLast = &sel->pOrderLast; break;
        case SPS_KW_GROUP: marker = &sel->pGroup; markerLast = &sel->pGroupLast; break;
        case SPS_KW_HAVING: marker = &sel->pHaving; markerLast = &sel->pHavingLast; break;
        default: break;
      }
    }
    if (marker != nullptr && *marker == nullptr) {
      if (openLast) *openLast = t - 1;
      *marker = t;
      openLast = markerLast;
      clauseMet = true;
      continue;
    }
    if (!clauseMet && sel->pColFirst == nullptr) {
      sel->pColFirst = t;
      openLast = &sel->pColLast;
    }
    if (IsPunct(t, SPS_PUN_LPAREN)) t = t->partner;
  }
}

}  // namespace

int32_t NodeAlloc(SPS_PARSE* parse, int type, SPS_NODE** node, MDS_FEEDBACK* fb,
                  uint32_t /*flags*/) {
  if (type < 1 || type > SPS_NODE_TYPE_MAX) {
    SetDetailF(fb, "NType=%hd", static_cast<short>(type));
    return -1;
  }
  void* element = nullptr;
  const int32_t rc = Spi_Hob_Alloc(parse->pDsc, parse->pWorkHead,
                                   static_cast<int32_t>(sizeof(SPS_NODE)), &element, fb);
  if (rc != MDS_RET_OK) return rc;
  SPS_NODE* n = static_cast<SPS_NODE*>(element);
  InitNode(*n, static_cast<uint16_t>(type));
  *node = n;
  return 0;
}

int32_t SelectAnalyze(SPS_SELECT* sel, MDS_FEEDBACK* fb, uint32_t flags) {
  sel->kind = 51;
  sel->mark = 1;
  for (SPS_LIST& l : sel->lists) EmptyList(l);
  constexpr uint16_t kNodeTypes[SPS_SN_COUNT] = {SPS_NODE_COLUMNS, SPS_NODE_FROM,
                                                 SPS_NODE_GROUP_BY, SPS_NODE_HAVING,
                                                 SPS_NODE_WHERE, SPS_NODE_ORDER_BY};
  for (int i = 0; i < SPS_SN_COUNT; ++i) InitNode(sel->nodes[i], kNodeTypes[i]);

  SPS_TOKEN* verb = sel->pParse->pVerb;
  const SPS_TOKEN* end = StatementEnd(verb);
  SPS_TOKEN* t = verb + 1;
  if (IsKeyword(t, SPS_KW_ALL) || IsKeyword(t, SPS_KW_DISTINCT)) {
    if (t->code == SPS_KW_DISTINCT) sel->flags |= SPS_SELECT_DISTINCT;
    ++t;
  }
  FindClauses(sel, t, end);
  if (sel->pFrom == nullptr) return Refuse(fb, "No FROM Tables");
  if (sel->pColFirst == nullptr) return Refuse(fb, "No Column List");

  if (int32_t rc = FromWalker(sel, fb, flags).List(sel->pFrom + 1, sel->pFromLast + 1))
    return rc;
  if (sel->pWhere != nullptr)
    if (int32_t rc = SelectWhere(sel, fb)) return rc;
  if (int32_t rc = SelectColumns(sel, fb)) return rc;
  if (sel->pOrder != nullptr)
    if (int32_t rc = SelectOrderBy(sel, fb)) return rc;
  return 0;
}

}  // namespace spi
