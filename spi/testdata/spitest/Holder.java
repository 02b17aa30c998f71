package spitest;

/** Instance fields of every kind that the field, string and byte-array services reach. */
public class Holder {
  public boolean flag;
  public byte small;
  public char letter;
  public short count;
  public int number;
  public long big;
  public float ratio;
  public double precise;
  public Object thing;
  public String text;
  public byte[] data;

  public Holder() {}

  public Holder(String text) {
    this.text = text;
  }

  /** The primitive fields and the object field's text, as Java sees them. */
  public String describe() {
    return flag + " " + small + " " + letter + " " + count + " " + number + " " + big + " "
        + ratio + " " + precise + " " + thing;
  }
}
