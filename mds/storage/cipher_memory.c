#include "mds/storage/cipher_memory.h"

#include <errno.h>
#include <stddef.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "db_config.h"
#include "db_int.h"
#include "dbinc/crypto.h"

// The mapping the keys live in: the library's two blocks, the heap block
// the close gets back (taken at the move, so the close needs no
// allocation), and a mark that tells the mapping from the library's block.
struct KeptCipher {
	DB_CIPHER cipher;
	AES_CIPHER aes;
	DB_CIPHER* forClose;
	size_t size;
	unsigned long mark;
};

static const unsigned long kKeptMark = 0x6b65707463697068UL;

static struct KeptCipher* KeptOf(const DB_CIPHER* cipher) {
	if (cipher == NULL || ((uintptr_t)cipher & (uintptr_t)(getpagesize() - 1)) != 0) return NULL;
	struct KeptCipher* kept = (struct KeptCipher*)cipher;
	return kept->mark == kKeptMark ? kept : NULL;
}

// The close the library calls with the cipher's data, before it frees the
// cipher block: the keys are wiped and the mapping goes.
static int WipingClose(ENV* env, void* data) {
	DB_CIPHER* cipher = env->crypto_handle;
	if (cipher != NULL) explicit_bzero(cipher->mac_key, sizeof cipher->mac_key);
	struct KeptCipher* kept =
	    (struct KeptCipher*)((char*)data - offsetof(struct KeptCipher, aes));
	const size_t size = kept->size;
	explicit_bzero(kept, size);
	munmap(kept, size);
	return 0;
}

int KeepCipherOutOfCoreDumps(DB_ENV* dbenv) {
	ENV* env = dbenv->env;
	DB_CIPHER* cipher = env->crypto_handle;
	if (cipher == NULL || cipher->alg != CIPHER_AES || cipher->data == NULL ||
	    KeptOf(cipher) != NULL) {
		return 0;
	}
	const size_t page = (size_t)getpagesize();
	const size_t size = (sizeof(struct KeptCipher) + page - 1) / page * page;
	void* map = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (map == MAP_FAILED) return errno;
	DB_CIPHER* forClose = NULL;
	int ret = madvise(map, size, MADV_DONTDUMP) != 0 ? errno : 0;
	if (ret == 0) ret = __os_calloc(env, 1, sizeof(DB_CIPHER), &forClose);
	if (ret != 0) {
		munmap(map, size);
		return ret;
	}
	struct KeptCipher* kept = map;
	memcpy(&kept->cipher, cipher, sizeof *cipher);
	memcpy(&kept->aes, cipher->data, sizeof kept->aes);
	kept->cipher.data = &kept->aes;
	kept->forClose = forClose;
	kept->size = size;
	kept->mark = kKeptMark;
	env->crypto_handle = &kept->cipher;
	explicit_bzero(cipher->data, sizeof(AES_CIPHER));
	__os_free(env, cipher->data);
	explicit_bzero(cipher, sizeof *cipher);
	__os_free(env, cipher);
	return 0;
}

void ReturnCipherForClose(DB_ENV* dbenv) {
	ENV* env = dbenv->env;
	struct KeptCipher* kept = KeptOf(env->crypto_handle);
	if (kept == NULL) return;
	DB_CIPHER* forClose = kept->forClose;
	memcpy(forClose, &kept->cipher, sizeof *forClose);
	forClose->close = WipingClose;
	kept->mark = 0;
	env->crypto_handle = forClose;
}
