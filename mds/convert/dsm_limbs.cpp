#include "mds/convert/dsm_limbs.h"

namespace mds::convert::limbs {

void Mul(Limb* r, const Limb* a, int na, const Limb* b, int nb) {
  if (na < nb) {
    std::swap(a, b);
    std::swap(na, nb);
  }
  r[na] = MulAdd1(r, a, na, b[0], 0);
  for (int j = 1; j < nb; ++j) {
    const Limb m = b[j];
    Limb carry = 0;
    Limb* row = r + j;
    for (int i = 0; i < na; ++i) {
      const Wide t = Wide{a[i]} * m + row[i] + carry;
      row[i] = static_cast<Limb>(t);
      carry = static_cast<Limb>(t >> 64);
    }
    row[na] = carry;
  }
}

// Knuth's algorithm D on normalised limbs: the divisor is shifted until its
// top bit is set, so each quotient limb estimated from the top two limbs of
// the window is at most two too large, and the estimate's correction against
// the divisor's second limb leaves at most one add-back.
void DivRem(Limb* q, Limb* rem, const Limb* a, int na, const Limb* b, int nb, Limb* work) {
  if (na < nb) {
    std::memcpy(rem, a, sizeof(Limb) * na);
    std::memset(rem + na, 0, sizeof(Limb) * (nb - na));
    return;
  }
  if (nb == 1) {
    rem[0] = Div1(q, a, na, b[0]);
    return;
  }
  Limb* u = work;            // na + 1 limbs
  Limb* v = work + na + 1;   // nb limbs
  const int shift = std::countl_zero(b[nb - 1]);
  if (shift == 0) {
    std::memcpy(v, b, sizeof(Limb) * nb);
    std::memcpy(u, a, sizeof(Limb) * na);
    u[na] = 0;
  } else {
    for (int i = nb - 1; i > 0; --i) v[i] = (b[i] << shift) | (b[i - 1] >> (64 - shift));
    v[0] = b[0] << shift;
    u[na] = a[na - 1] >> (64 - shift);
    for (int i = na - 1; i > 0; --i) u[i] = (a[i] << shift) | (a[i - 1] >> (64 - shift));
    u[0] = a[0] << shift;
  }
  const Limb vTop = v[nb - 1];
  const Limb vNext = v[nb - 2];
  for (int j = na - nb; j >= 0; --j) {
    Limb qhat, rhat;
    bool rhatBig = false;  // rhat no longer fits a limb: the estimate stands
    if (u[j + nb] >= vTop) {
      qhat = ~Limb{0};
      const Wide r = ((Wide{u[j + nb]} << 64) | u[j + nb - 1]) - Wide{qhat} * vTop;
      rhatBig = (r >> 64) != 0;
      rhat = static_cast<Limb>(r);
    } else {
      qhat = Div128(u[j + nb], u[j + nb - 1], vTop, &rhat);
    }
    while (!rhatBig && Wide{qhat} * vNext > ((Wide{rhat} << 64) | u[j + nb - 2])) {
      --qhat;
      const Limb before = rhat;
      rhat += vTop;
      rhatBig = rhat < before;
    }
    // u[j .. j+nb] -= qhat * v
    Limb carry = 0;
    unsigned long long borrow = 0;
    for (int i = 0; i < nb; ++i) {
      const Wide p = Wide{qhat} * v[i] + carry;
      carry = static_cast<Limb>(p >> 64);
      unsigned long long d;
      borrow = __builtin_usubll_overflow(u[i + j], borrow, &d);
      borrow += __builtin_usubll_overflow(d, static_cast<Limb>(p), &d);
      u[i + j] = d;
    }
    unsigned long long top;
    borrow = __builtin_usubll_overflow(u[j + nb], borrow, &top);
    borrow += __builtin_usubll_overflow(top, carry, &top);
    u[j + nb] = top;
    if (borrow != 0) {  // one too many: add the divisor back
      --qhat;
      u[j + nb] += Add(u + j, u + j, nb, v, nb);
    }
    q[j] = qhat;
  }
  if (shift == 0) {
    std::memcpy(rem, u, sizeof(Limb) * nb);
  } else {
    for (int i = 0; i < nb - 1; ++i) rem[i] = (u[i] >> shift) | (u[i + 1] << (64 - shift));
    rem[nb - 1] = u[nb - 1] >> shift;
  }
}

}  // namespace mds::convert::limbs
