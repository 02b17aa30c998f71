#include "mds/storage/region_detach.h"

#include "db_config.h"
#include "db_int.h"
#include "dbinc/lock.h"
#include "dbinc/log.h"
#include "dbinc/mp.h"
#include "dbinc/txn.h"

/* One region, once: its address goes, so a second pass leaves it be. */
static int Detach(ENV* env, REGINFO* infop) {
	int ret;

	if (infop == NULL || infop->addr == NULL)
		return (0);
	ret = __env_region_detach(env, infop, 0);
	infop->addr = infop->head = infop->primary = NULL;
	return (ret);
}

int DetachGivenUpRegions(DB_ENV* dbenv) {
	ENV* env;
	DB_MPOOL* dbmp;
	MPOOL* mp;
	u_int32_t i, nreg;
	int ret, t_ret;

	env = dbenv->env;
	if (env == NULL || env->reginfo == NULL || F_ISSET(env, ENV_PRIVATE))
		return (0);
	ret = 0;
	/* The cache regions: their count is kept in the first of them. */
	if ((dbmp = env->mp_handle) != NULL && dbmp->reginfo != NULL &&
	    (mp = dbmp->reginfo[0].primary) != NULL) {
		nreg = mp->nreg;
		for (i = nreg; i-- > 0;)
			if ((t_ret = Detach(env, &dbmp->reginfo[i])) != 0 && ret == 0)
				ret = t_ret;
	}
	if (env->lk_handle != NULL &&
	    (t_ret = Detach(env, &env->lk_handle->reginfo)) != 0 && ret == 0)
		ret = t_ret;
	if (env->lg_handle != NULL &&
	    (t_ret = Detach(env, &env->lg_handle->reginfo)) != 0 && ret == 0)
		ret = t_ret;
	if (env->tx_handle != NULL &&
	    (t_ret = Detach(env, &env->tx_handle->reginfo)) != 0 && ret == 0)
		ret = t_ret;
	if (env->mutex_handle != NULL &&
	    (t_ret = Detach(env, &env->mutex_handle->reginfo)) != 0 && ret == 0)
		ret = t_ret;
	/* The environment's own region last: every other region's descriptor lies in it. */
	if ((t_ret = Detach(env, env->reginfo)) != 0 && ret == 0)
		ret = t_ret;
	return (ret);
}
