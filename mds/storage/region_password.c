#include "mds/storage/region_password.h"

#include <string.h>

#include "db_config.h"
#include "db_int.h"
#include "dbinc/crypto.h"

void WipePrivateRegionPassword(DB_ENV* dbenv) {
	ENV* env = dbenv->env;
	REGINFO* infop = env->reginfo;
	if (!F_ISSET(env, ENV_PRIVATE) || infop == NULL || infop->primary == NULL) return;
	REGENV* renv = infop->primary;
	if (renv->cipher_off == INVALID_ROFF) return;
	CIPHER* cipher = R_ADDR(infop, renv->cipher_off);
	explicit_bzero(R_ADDR(infop, cipher->passwd), cipher->passwd_len);
}
