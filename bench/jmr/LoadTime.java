import com.quenby.vum.kyoref.jmr.KYOCategory;
import com.quenby.vum.kyoref.jmr.MDSLibrary;

/**
 * One child JVM of the load-time benchmark (bench/jmr_load_time.sh): with
 * "load" it loads the store bridge, which publishes the type catalogue; with
 * "none" it loads nothing. The script times whole JVMs of each kind.
 */
public final class LoadTime {
  private LoadTime() {}

  public static void main(String[] args) {
    if (args.length == 1 && args[0].equals("load")) {
      MDSLibrary.load();
      if (KYOCategory.catSet.length != 16) {
        throw new IllegalStateException("no catalogue");
      }
    }
  }
}
