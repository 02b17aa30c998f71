import com.quenby.vum.kyoref.jmr.KYOCategory;
import com.quenby.vum.kyoref.jmr.MDSLibrary;
import com.quenby.vum.kyoref.jnr.NDSAdaptor;

/**
 * One child JVM of the driver bridge's load-time benchmark
 * (bench/jnr_load_time.sh): "store" loads the store bridge only; "both"
 * loads it and then the SQL Server build of the driver bridge.
 */
public final class BridgeLoadTime {
  private BridgeLoadTime() {}

  public static void main(String[] args) throws Exception {
    MDSLibrary.load();
    if (KYOCategory.catSet.length != 16) {
      throw new IllegalStateException("no catalogue");
    }
    if (args.length == 1 && args[0].equals("both")) {
      Class<?> cls = Class.forName("com.quenby.vum.kyoref.jnr.RELMSS.NDSAdaptorRELMSS");
      if (!(cls.getConstructor().newInstance() instanceof NDSAdaptor)) {
        throw new IllegalStateException("no adaptor");
      }
    }
  }
}
